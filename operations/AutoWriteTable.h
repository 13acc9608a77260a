#pragma once

#include <string>
#include <string_view>

#include "operations/WriteSteps.h"

namespace tavrel {

// What the automatic job writes of the code image, by its size class and the
// module type.
struct ImageSteps {
  enum class Outcome {
    Write,           // `plan` writes and verifies the image
    UnknownSize,     // no row for the size class (no file loaded)
    NothingToWrite,  // the size class has no steps for this module type
  };
  Outcome outcome;
  WritePlan plan;
};

ImageSteps LookUpImageSteps(int codeLength, std::string_view moduleType, bool notWriteA0High);

// The status text of an image the job cannot write.
std::string ImageStepsFailureText(ImageSteps::Outcome outcome, int codeLength,
                                  std::string_view moduleType);

// Pages 01h and 02h of a CMIS image of 384 or 512 bytes (image offsets 256
// and 384), written and read back after page 00h when the user asks; none
// for other lengths.
WritePlan CmisImagePagesPlan(int codeLength);

// The fixed-384 mode's image: A0h whole, then the A2h high part.
WritePlan Fixed384Steps();

}  // namespace tavrel
