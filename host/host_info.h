// What the word-processor host says of itself.
#pragma once

namespace veq::host {

// The application name in window titles ("NAME - Microsoft Word").
const char* ApplicationName();

} // namespace veq::host
