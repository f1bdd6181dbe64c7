// What an unknown option may have meant: the options nearest to it by edit
// distance, or the one of the same letters in another case.
#include "imagestream.h"
#include "options.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

// A typo this close to an option's name is answered with that name.
constexpr size_t NEAREST_OPTION_DISTANCE = 2;

// The edit distance with adjacent transpositions ("plian" is one step from
// "plain").
size_t edit_distance(const std::string& a, const std::string& b)
{
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t substitution = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, substitution});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The names in "-a, -b or -c" form.
std::string listed(const std::vector<std::string>& names)
{
    std::vector<std::string> options;
    for (const std::string& name : names)
        options.push_back(dashed(name));
    return joined(options, ", ", " or ");
}

}  // namespace

std::vector<std::string> nearest_names(const std::string& name,
                                       const std::vector<std::string>& names, size_t most)
{
    std::vector<std::string> nearest;
    size_t best = std::min(most, name.size() > 0 ? name.size() - 1 : 0);
    for (const std::string& candidate : names) {
        size_t distance = edit_distance(name, candidate);
        if (distance > best)
            continue;
        if (distance < best)
            nearest.clear();
        best = distance;
        nearest.push_back(candidate);
    }
    return nearest;
}

std::string unknown_option_reason(const std::string& word, const std::string& name,
                                  const std::vector<std::string>& names)
{
    std::vector<std::string> nearest = nearest_names(name, names, NEAREST_OPTION_DISTANCE);
    // Other programs' capitals (-V, -H) are the options of the same letter.
    std::string lower = name;
    for (char& c : lower)
        c = char(tolower(static_cast<unsigned char>(c)));
    std::vector<size_t> by_case = options_matching(lower, names);
    if (nearest.empty() && lower != name && by_case.size() == 1)
        nearest.push_back(names[by_case[0]]);
    std::string reason = "unknown option " + pm_shownname(word.c_str());
    if (!nearest.empty())
        reason += "; did you mean " + listed(nearest) + "?";
    return reason;
}

std::string ambiguous_option_reason(const std::string& name, const std::vector<std::string>& names,
                                    const std::vector<size_t>& matches)
{
    std::vector<std::string> candidates;
    for (size_t m : matches)
        candidates.push_back(names[m]);
    return "option " + dashed(name) + " is ambiguous: it could be " + listed(candidates);
}
