// The matching of option names, which the tests hold to their cases.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The indexes of the names that name matches: the one it equals, or else
// every name it is a prefix of.
std::vector<size_t> options_matching(const std::string& name,
                                     const std::vector<std::string>& names);

// The names nearest to name by edit distance, if any is at most most steps
// away (and fewer steps than name has characters).
std::vector<std::string> nearest_names(const std::string& name,
                                       const std::vector<std::string>& names, size_t most);
