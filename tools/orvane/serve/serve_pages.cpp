/*
 * Gives the page builders their small shared pieces: the link to a FRU, the heading a location
 * path is grouped under, and the page that reports a problem.
 */
#include "serve_pages.h"

#include "fru_address.h"
#include "serve_html.h"
#include "serve_page_parts.h"

std::string fruPageLink(ContainerInfo_t ci) {
    return "/fru/" + addressName(ci);
}

// Works on the path after "/chassis/": "/chassis/cp/ex3/sb0" leaves "cp/ex3/sb0", whose first part
// is cp; "/ex" is found at 2, and the name up to the next slash gives "Board ex3". "/chassis/cp"
// has no such part and gives "Centre plane".
std::string chassisGroupOf(const std::string& path) {
    const std::string root = "/chassis/";
    if (path.rfind(root, 0) != 0) return "Other";
    const std::string rest = path.substr(root.size());
    const std::string first = rest.substr(0, rest.find('/'));
    if (first == "cp") {
        const size_t board = rest.find("/ex");
        if (board == std::string::npos) return "Centre plane";
        const std::string name = rest.substr(board + 1);
        return "Board " + name.substr(0, name.find('/'));
    }
    if (first.rfind("ft", 0) == 0 || first.rfind("fan", 0) == 0) return "Fans";
    if (first.rfind("ps", 0) == 0 || first.rfind("pw", 0) == 0 || first.rfind("pdu", 0) == 0) return "Power";
    return "Other";
}

std::string problemPage(const std::string& title, const std::string& detail) {
    return pageOpen(title, "<a href=\"/\">chassis</a>") + "<h1>" + htmlEscape(title) + "</h1><p class=\"problem\">" +
           htmlEscape(detail) + "</p>" + pageClose();
}
