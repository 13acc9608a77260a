#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel {

// The serial number of a code image as the serial-number box shows it for
// the module type (GBK shown as characters, trailing blanks dropped).
std::string ImageSerialAsShown(const std::uint8_t* image, std::string_view moduleType);

// The status line of a write refused because the serial-number box and the
// image name two serial numbers.
std::string SerialBoxMismatchText(const std::string& box, const std::string& image);

// What the success of a hand-made rework keeps of its warning: the serial
// number last, so that a line too narrow for all of it, shortened in its
// middle, still shows it.
std::string RepeatKeptText(const std::string& serialNumber, int times);

}  // namespace tavrel
