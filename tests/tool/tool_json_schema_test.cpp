// Every document the tool prints under --json, success or failure, is valid
// under the published schema (docs/orvane-output.schema.json), checked by
// Python's jsonschema; and the schema is strict enough to reject the old
// shapes.
#include "tool_fixture.h"

using nlohmann::json;
using tool_test::runTool;
using tool_test::ToolRun;

namespace {

// Runs the tool with --json over a sample store, saves each output as a file and has one Python
// process judge them all against the schema. validate() is the step both tests share, and it hands
// back one verdict per document in the order given, so a verdict is matched to its command by
// position. The first test wants "ok" throughout; the second spoils documents that came from the
// tool and wants an error for each.
class ToolJsonSchemaTest : public tool_test::ToolStoreTest {
protected:
    /* The schema's verdict on each document: "ok" or the first error. */
    std::vector<std::string> validate(const std::vector<std::string>& documents) {
        std::vector<std::string> files;
        for (size_t i = 0; i < documents.size(); ++i) {
            // The files land inside the store's directory, so both tests call this only after
            // their last tool run.
            files.push_back(store() + "/doc" + std::to_string(i) + ".json");
            // The unnamed stream is destroyed at the end of the statement, which flushes and
            // closes the file before Python opens it.
            std::ofstream(files.back()) << documents[i];
        }
        std::string report = store() + "/verdicts";
        // The shell passes the script in single quotes, so the Python text may use double quotes
        // only. Its arguments are the schema, the report and then the documents. Newlines in an
        // error become spaces and the text is cut at 300 characters, which keeps each verdict on
        // one line for the getline loop below.
        std::string command = "python3 -c '"
                              "import json, sys, jsonschema\n"
                              "v = jsonschema.Draft202012Validator(json.load(open(sys.argv[1])))\n"
                              "with open(sys.argv[2], \"w\") as out:\n"
                              "    for f in sys.argv[3:]:\n"
                              "        e = jsonschema.exceptions.best_match(v.iter_errors(json.load(open(f))))\n"
                              "        out.write((\"ok\" if e is None else e.message.replace(\"\\n\", \" \")[:300]) + \"\\n\")\n"
                              "' " ORVANE_OUTPUT_SCHEMA " " + report;
        for (const std::string& file : files) command += " " + file;
        // An invalid document still exits 0 and just gets its error as a verdict. A failure here
        // means that the script itself stopped, for example on output that is not JSON at all, and
        // the verdicts after that point are missing.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::vector<std::string> verdicts;
        std::istringstream lines(tool_test::slurp(report));
        for (std::string line; std::getline(lines, line);) verdicts.push_back(line);
        return verdicts;
    }
};

TEST_F(ToolJsonSchemaTest, EveryCommandsJsonIsValidUnderTheSchema) {
    initSample();
    const std::string exported = store() + ".orvx";
    const std::vector<std::vector<std::string>> storeCommands = {
        {"init", "--force", "--json"}, {"ls", "--json"}, {"show", "8:1:0", "--json"}, {"show", "8:2:0", "--json"},
        {"show", "0:1:0", "--json"}, {"layout", "8:0:0", "--json"}, {"show", "8:12:0", "--json"},
        {"ls", "--json", "--read-only"}, {"show", "9:1:0", "--json", "--read-only"},
        {"diff", store(), store(), "--json"},
        {"export", "-o", exported, "--json"},
        {"add", "8:1:0", "power-event", "--word", "1", "--json"},
        {"set", "8:1:0", "temperature", "--instance", "1", "--byte1", "3", "--json"},
        {"diff", exported, store(), "--json"},
        {"import", exported, "--dry-run", "--json"},
        {"import", exported, "--json"},
        {"ls", "--all", "--columns", "manBlock1,manBlock5", "--json"},
        {"path", "--address", "/chassis/cp/ex0/io0", "--json"},
        {"maintain", "8:0:0", "1:0:0", "--json"},
        {"show", "8:9:0", "--json"}, {"show", "8:0:0", "--json", "--store", store() + "/absent"},
    };
    const std::vector<std::vector<std::string>> plainCommands = {
        {"path", "14", "3", "13", "--json"}, {"tag", "decode", "F800144B", "--json"},
        {"tag", "encode", "C", "1", "16", "--json"}, {"kinds", "--json"}, {"path", "8", "13", "0", "--json"},
        {"show", "bogus", "--json"},
    };
    std::vector<std::string> documents, names;
    for (const auto& command : storeCommands) {
        documents.push_back(tool(command).out);
        names.push_back(command[0] + " " + command[1]);
    }
    for (const auto& command : plainCommands) {
        documents.push_back(runTool(command).out);
        names.push_back(command[0] + " " + command[1]);
    }
    std::vector<std::string> verdicts = validate(documents);
    ASSERT_EQ(verdicts.size(), documents.size());
    for (size_t i = 0; i < verdicts.size(); ++i) EXPECT_EQ(verdicts[i], "ok") << names[i] << "\n" << documents[i];
    std::remove(exported.c_str());
}

TEST_F(ToolJsonSchemaTest, TheSchemaRejectsDocumentsOfAnotherShape) {
    initSample();
    json show = tool({"show", "8:1:0", "--json"}).json();
    // Four copies of one real document, each given a single change, so a rejection can be put down
    // to that change: a record replaced by its bare instances, a record without its capacity,
    // version 2, and no version.
    std::vector<json> wrong(4, show);
    wrong[0]["records"]["Temperature_HistoryR"] = show["records"]["Temperature_HistoryR"]["instances"];
    wrong[1]["records"]["Power_EventsR"].erase("capacity");
    wrong[2]["schemaVersion"] = 2;
    wrong[3].erase("schemaVersion");
    /* The error object: an exit status that is a number, a result exactly with a library code. */
    const json unknown = tool({"show", "8:9:0", "--json"}).json();
    // This failure arises before any library call answers, so its error carries no result, while
    // the one for 8:9:0 does; the cases below break that rule in both directions.
    const json noStore = tool({"show", "8:0:0", "--json", "--store", store() + "/absent"}).json();
    ASSERT_TRUE(unknown["error"].contains("result")) << unknown.dump();
    // The copies become wrong[4] to wrong[7]: two with a library result, then two without.
    wrong.insert(wrong.end(), {unknown, unknown, noStore, noStore});
    wrong[4]["error"]["exitStatus"] = "1";
    wrong[5]["error"].erase("result");
    wrong[6]["error"]["result"] = -1;
    wrong[7]["error"]["code"] = "exitStatus";
    std::vector<std::string> documents;
    for (const json& document : wrong) documents.push_back(document.dump());
    for (const std::string& verdict : validate(documents)) EXPECT_NE(verdict, "ok");
}

} // namespace
