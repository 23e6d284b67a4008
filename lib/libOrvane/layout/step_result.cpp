/*
 * step_result.cpp - a step's result from the codes of the calls it made
 * (see step_result.h).
 */
#include "step_result.h"

#include "daemon_list.h"
#include "fru_results.h"
#include "orvane_internal.h"

namespace orvane {
namespace maintenance {

StepResult fromDaemon(int rc, Call call) {
    if (rc == 0)
        return StepResult{};
    if (rc == kListNoMemory)
        return StepResult{Outcome::Failed, FRU_INVALID_ARG, 0, Call::Allocate};
    const Outcome outcome = rc == QELD_SI_CACHE_IS_HOSED ? Outcome::LayoutChanged : Outcome::Failed;
    return StepResult{outcome, OrvaneInternal::resultOfDaemonCode(rc), rc, call};
}

StepResult fromResult(int result, Call call) {
    if (result == FRU_SUCCESS)
        return StepResult{};
    const Outcome outcome = result == FRU_CACHE_INVALID ? Outcome::LayoutChanged : Outcome::Failed;
    return StepResult{outcome, result, 0, call};
}

StepResult fromMember(int rc, Call call) {
    if (rc == QELD_SI_CACHE_IS_HOSED)
        return fromDaemon(rc, call);
    return rc < 0 && orvaneResultName(rc) != nullptr ? fromResult(rc, call) : fromDaemon(rc, call);
}

StepResult endedAs(Outcome outcome) { return StepResult{outcome, FRU_SUCCESS, 0, Call::None}; }

} // namespace maintenance
} // namespace orvane
