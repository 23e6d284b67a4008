/*
 * container_equality.h - comparing stored containers byte for byte.
 *
 * Two contents are the same when every section, segment and packet agrees
 * in every field, tag cells and payloads in every byte. describe() prints a
 * content for failure messages. Depends only on the stand-in and the
 * standard library.
 */
#ifndef QELD_TEST_CONTAINER_EQUALITY_H
#define QELD_TEST_CONTAINER_EQUALITY_H

#include <string>

#include "qeld_control.h"

namespace qeld_test {

bool sameContent(const qeld::Container& a, const qeld::Container& b);
std::string describe(const qeld::Container& content);

} // namespace qeld_test

#endif
