// A client library's error codes are its own: small numbers as well as
// large ones. Whatever code a refused call gives, maintenance takes it for
// that call's failure, never for an outcome of its own: the other sections
// of the container are still laid out, and the records of the section
// whose migration was refused stay where they are.
#include <gtest/gtest.h>

#include "Orvane.h"
#include "layout_fixture.h"

namespace {

using namespace layout_test;

class DaemonCodes : public LayoutFixture {
protected:
    /* "SD", a section with an outdated "FD" holding three records, and an
     * empty writable section. */
    void installTwoWritableSections() {
        qeld::Container content;
        content.sections.push_back(qeld_test::manufacturingSection());
        content.sections.push_back(qeld_test::writableSection(
            qeld_test::kWritableCapacity, {segmentOf("FD", 2000, {recordPacket(kInstallation, 1),
                                                                  recordPacket(kPowerEvents, 2),
                                                                  recordPacket(kSoftErrors, 3)})}));
        content.sections.push_back(qeld_test::writableSection());
        install(ci, content);
    }
    int enumerate() {
        unsigned long long handle = 0;
        return orvane.getPacketHandle(ci, "ManR", "SD", 0, handle);
    }
    const ContainerInfo_t ci = fru(3);
};

TEST_F(DaemonCodes, ARefusedDeletionOfAnyCodeEndsOnlyThatMigration) {
    const int codes[] = {1, 2, 3, QELD_WRITE_SEEPROM_FAILED, QELD_NO_SPACE};
    for (const int code : codes) {
        SCOPED_TRACE("deleteSegment refused with code " + std::to_string(code));
        installTwoWritableSections();
        const qeld::Section withOldFD = stored(ci).sections.at(1);
        qeld::injectFault(qeld::Op::DeleteSegment, 1, code);
        EXPECT_EQ(0, enumerate());
        const qeld::Container after = stored(ci);
        EXPECT_SAME_SECTION(withOldFD, after.sections.at(1));
        EXPECT_SAME_SECTION(standardSection(3), after.sections.at(2));

        /* And once the daemon deletes again, the migration is made. */
        qeld::clearFaults();
        orvane.refreshContainerCache(ci);
        EXPECT_EQ(0, enumerate());
        const qeld::Section migrated = stored(ci).sections.at(1);
        ASSERT_NE(nullptr, findSegment(migrated, "FD"));
        EXPECT_EQ(2949u, findSegment(migrated, "FD")->length);
        ASSERT_NE(nullptr, findSegment(migrated, "PE"));
        EXPECT_EQ(recordPayload(kPowerEvents, 2), findSegment(migrated, "PE")->packets.at(0).payload);
    }
}

} // namespace
