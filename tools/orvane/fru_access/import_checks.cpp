/*
 * Works on copies in memory and answers in text: an empty string lets the import go on, anything
 * else is the reason to refuse. containerProblem judges the export alone, then placementProblem
 * compares it with the copy read from the store. The second tests only the stored copy with
 * whole(), so the export should have passed the first.
 */
#include "import_checks.h"

#include "result_codes.h"

namespace {

// One letter per section in container order, so equal strings mean the same count, order and
// protection: protected, writable, writable gives "PWW".
std::string shapeOf(const FruCopy& copy) {
    std::string shape;
    for (const SectionCopy& section : copy.sections) shape += section.writeProtected ? 'P' : 'W';
    return shape;
}

} // namespace

std::string containerProblem(const FruCopy& exported) {
    if (!exported.whole())
        return "it was unreadable when exported (" + resultName(exported.failure) + " from " + exported.failedCall + ")";
    if (exported.sections.empty()) return "it has no sections";
    if (shapeOf(exported).find('W') == std::string::npos) return "it has no writable section";
    /* Every section checked as the library checks what it writes: the
     * write-protected ones are compared with the board's, never written,
     * but an export that holds nonsense there is no backup of a FRU. */
    for (bool writeProtected : {false, true}) {
        const std::vector<SectionCopy> sections =
            writeProtected ? protectedSections(exported) : writableSections(exported);
        // A container of shape "W" has no write-protected group, which is no error.
        if (sections.empty()) continue;
        const std::string problem = sectionsProblem(sections);
        if (!problem.empty())
            return std::string("its ") + (writeProtected ? "write-protected" : "writable") + " sections are not sane: " +
                   problem;
    }
    return std::string();
}

std::string placementProblem(const FruCopy& stored, const FruCopy& exported, bool replaceBoard) {
    if (!stored.whole())
        return "the FRU in place is unreadable (" + resultLine(stored.failure) + ", " + stored.failedCall +
               "): the client library cannot write it";
    if (shapeOf(stored) != shapeOf(exported)) return "its sections are not those of the FRU in place";
    // replaceBoard waives only this comparison; the shape test above holds even then.
    if (!replaceBoard && !(protectedSections(stored) == protectedSections(exported)))
        return "it is another board than the one in place (its write-protected sections differ); "
               "orvane import --force gives this board the export's records";
    return std::string();
}
