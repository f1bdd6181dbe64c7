/*
 * Checks how a typed option name is matched against a list, whole or by prefix, and which names
 * are suggested for a typo.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Options, MatchesAWholeNameOrAUniquePrefix)
{
    const std::vector<std::string> names = {"seed", "seedless", "quiet", "plain", "plus"};
    struct Case {
        const char* typed;
        // Indexes into names, in list order; empty for "" too, although it starts every name.
        std::vector<size_t> matches;
    };
    const Case cases[] = {
        {"seed", {0}},                    // a whole name wins over the longer names it starts
        {"seedl", {1}}, {"see", {0, 1}},  // ambiguous: both are reported
        {"q", {2}},     {"pl", {3, 4}},  {"pla", {3}}, {"quieter", {}}, {"x", {}}, {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(options_matching(c.typed, names), c.matches) << c.typed;
}

TEST(Options, SuggestsTheNearestNamesToATypo)
{
    const std::vector<std::string> names = {"seed", "plain", "quiet", "help", "version"};
    struct Case {
        const char* typed;
        std::vector<std::string> nearest;
    };
    const Case cases[] = {
        {"seeed", {"seed"}},
        {"plian", {"plain"}},
        {"quite", {"quiet"}},
        {"hlep", {"help"}},
        {"versoin", {"version"}},
        {"sed", {"seed"}},
        {"x", {}},
        {"xy", {}},
        {"frobnicate", {}},
        {"", {}},
    };
    // The limit of 2 admits "plian" for "plain", two replaced letters, while "xy" is at least four
    // edits from every name.
    for (const Case& c : cases)
        EXPECT_EQ(nearest_names(c.typed, names, 2), c.nearest) << c.typed;
    // Both names need three replaced letters, exactly the limit passed, so the limit itself still
    // counts as near.
    EXPECT_EQ(nearest_names("pxxx", {"plus", "pyyy"}, 3),
              (std::vector<std::string>{"plus", "pyyy"}))
        << "names equally near are all given";
}

}  // namespace
