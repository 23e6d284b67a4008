// The request router of `orvane serve` over the sample chassis: any method
// and path gives a reply of a known status, never a crash. The first byte
// picks the method, the rest is the path.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "sample_chassis.h"
#include "serve_metrics.h"
#include "serve_router.h"
#include "store.h"

namespace {

const ServedChassis& servedSample() {
    static ServedChassis chassis;
    static bool made = false;
    if (made) return chassis;
    made = true;
    char pattern[] = "/tmp/orvane-serve-fuzz-XXXXXX";
    const char* dir = mkdtemp(pattern);
    std::ostringstream err;
    static CommandContext openedStore; /* the fuzzer's one command, for the process's life */
    Orvane* lib = dir ? openStore(openedStore, dir, true, err) : nullptr;
    SampleChassisSummary summary;
    std::string context;
    if (!lib || createSampleChassis(*lib, summary, context) != 0) abort();
    OrvaneOptions readOnly{};
    readOnly.size = sizeof readOnly;
    Orvane::getOptions(readOnly);
    readOnly.maintenance = 0;
    Orvane::setOptions(readOnly);
    if (!takeSnapshot(openedStore, dir, chassis, err) || chassis.frus.size() != 46) abort();
    chassis.metrics = snapshotMetricsText(chassis);
    return chassis;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char* const methods[] = {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "get", ""};
    const std::string method = methods[data[0] % 8];
    const std::string path(reinterpret_cast<const char*>(data + 1), size - 1);
    RequestView request;
    request.method = method;
    request.path = path;
    request.ifNoneMatch = path;
    const Reply reply = route(request, &servedSample());
    const bool known = reply.status == 200 || reply.status == 304 || reply.status == 308 || reply.status == 400 ||
                       reply.status == 404 || reply.status == 405 || reply.status == 502;
    if (!known || reply.contentType.empty() || (reply.body.empty() && reply.status != 304)) abort();
    return 0;
}
