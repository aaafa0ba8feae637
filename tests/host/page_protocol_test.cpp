// The page's script and the module number their events, lines and code keys
// alike: web/vexa-page.js read beside the list in page_protocol.h.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "host/key_mapping.h"
#include "host/web/page_protocol.h"
#include "test_support.h"

namespace vexa {
namespace {

// Both tests share one copy, read from the source tree on the first call. The static keeps it
// alive, so the match results in constant() can point into it.
const std::string& pageScript() {
    static const std::string text = test::readFile(std::string(VEXA_SOURCE_DIR) + "/web/vexa-page.js");
    return text;
}

// The text between the brackets after `const NAME = `, or "" where the script has none.
std::string constant(const std::string& name) {
    std::smatch m;
    // The body runs to the first closing bracket of either kind, across line breaks, and a
    // semicolon must follow at once. The list must therefore stay flat: `{A: [1], B: 2};` gives no
    // match, hence "".
    const std::regex pattern("const " + name + " = ([\\[{])([^\\]}]*)[\\]}];");
    return std::regex_search(pageScript(), m, pattern) ? m[2].str() : "";
}

TEST(PageProtocol, TheScriptNumbersEventsAndLinesAsTheModuleDoes) {
    const struct {
        const char* object;
        std::vector<protocol::Named> kinds;
    } lists[] = {{"EVENT", {std::begin(protocol::kEventKinds), std::end(protocol::kEventKinds)}},
                 {"LINE", {std::begin(protocol::kLineKinds), std::end(protocol::kLineKinds)}}};
    for (const auto& list : lists) {
        const std::string body = constant(list.object);
        ASSERT_FALSE(body.empty()) << "vexa-page.js has no const " << list.object;
        // Maps compare by name and number, so the order of entries is free, but a name on one side
        // only fails.
        std::map<std::string, int> script, module;
        // Plain decimal only: `A: 12` gives 12, while `A: 0x10` would be read as 0.
        const std::regex entry("(\\w+): (\\d+)");
        for (std::sregex_iterator it(body.begin(), body.end(), entry), end; it != end; ++it)
            script[(*it)[1]] = std::stoi((*it)[2]);
        for (const protocol::Named& kind : list.kinds) module[kind.name] = kind.number;
        EXPECT_EQ(script, module) << list.object;
    }
}

TEST(PageProtocol, TheScriptSendsEachCodeKeyByItsPlaceInTheKeyMapping) {
    const std::string body = constant("CODE_KEYS");
    ASSERT_FALSE(body.empty()) << "vexa-page.js has no const CODE_KEYS";
    std::vector<std::string> script, module;
    const std::regex entry("\"([^\"]*)\"");
    for (std::sregex_iterator it(body.begin(), body.end(), entry), end; it != end; ++it) script.push_back((*it)[1]);
    for (int i = 0; i < kCodeKeys; ++i) {
        const protocol::CodeKeyName& named = protocol::kCodeKeyNames[i];
        // Ties the table's index to the enum's value, so the comparison of positions below also
        // checks the numbers.
        EXPECT_EQ(named.key, static_cast<CodeKey>(i)) << named.name << " stands out of CodeKey's order";
        EXPECT_NE(codeOfKey(named.key), nullptr) << named.name;
        module.push_back(named.name);
    }
    // Order and length count here: the same names with two swapped would fail.
    EXPECT_EQ(script, module);
}

}  // namespace
}  // namespace vexa
