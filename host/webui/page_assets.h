// The page of `veqseal ui`: its HTML with the style and the script in it, as built in.
#pragma once

#include <string>

namespace veq::host::webui {

const std::string& PageHtml();

} // namespace veq::host::webui
