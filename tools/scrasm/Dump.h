// A readable listing of a compiled script: its header, its label blocks with
// their instructions, its call entries and its texts (as UTF-8).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scrasm {

// Appends the listing to `out`; false when the file is damaged, with the
// listing up to the damage and a line that says what is wrong.
bool DumpScript(const std::vector<std::uint8_t>& file, std::string& out);

}  // namespace scrasm
