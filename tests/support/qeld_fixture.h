/*
 * qeld_fixture.h - the base fixture of every test that uses the stand-in.
 *
 * Each test starts from an empty daemon (no containers, faults, counters or
 * mapping override) and must end with as many live FRUContainerProxy objects
 * as it found. The count is checked when the fixture is destroyed, after the
 * members of a derived fixture (a proxy among them) are gone.
 */
#ifndef QELD_TEST_FIXTURE_H
#define QELD_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include "container_builders.h"
#include "qeld_control.h"

class QeldFixture : public ::testing::Test {
protected:
    QeldFixture() : _proxiesBefore(qeld::liveProxies()) { qeld::reset(); }
    ~QeldFixture() override {
        EXPECT_EQ(qeld::liveProxies(), _proxiesBefore) << "the test leaked FRUContainerProxy objects";
        qeld::reset();
    }

private:
    long _proxiesBefore;
};

#endif
