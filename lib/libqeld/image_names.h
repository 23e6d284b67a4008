/*
 * image_names.h - the file names of a file store's images and lock files.
 *
 * An image is named by the container's address, kind and indices in
 * decimal, then a short location hint so that a person can tell which FRU
 * it holds: k08-03-00_ex3-sb3.eeprom is the system board of expander 3. A
 * non-zero spare byte adds a fourth number (k08-03-00-07_...). The lock file
 * of the container has the same stem and ends in .lock; it is never removed,
 * so every process locks the same file.
 *
 * Pure functions, safe from any thread. They may throw std::bad_alloc.
 */
#ifndef QELD_IMAGE_NAMES_H
#define QELD_IMAGE_NAMES_H

#include <string>

namespace qeld {
namespace detail {

std::string imageFileName(unsigned address);
std::string lockFileName(unsigned address);
/* The address whose image has exactly this name; false for any other name. */
bool addressOfImageFile(const std::string& name, unsigned& address);

} // namespace detail
} // namespace qeld

#endif
