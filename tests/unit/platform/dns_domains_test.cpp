// The search domains of a resolv.conf text.
#include "platform/dns_domains.hpp"

#include <gtest/gtest.h>

namespace caravell::platform {
namespace {

// Feeds whole resolv.conf texts to the parser and compares the domains it returns, in the order
// they appear. No system file is read, so the results are the same on every machine.
TEST(ResolvConfDomains, TakesTheSearchAndDomainLinesOnly) {
    struct Case {
        const char* what;
        const char* text;
        std::vector<std::string> domains;
    };
    // Domains from several lines add up rather than replace each other. A semicolon ends the
    // useful part of a line, so \"search yes.example ; no.that\" gives one domain, and
    // \"searching\" does not count as \"search\".
    const Case cases[] = {
        {"nothing", "", {}},
        {"search list", "search fritz.box corp.example\n", {"fritz.box", "corp.example"}},
        {"domain and search, in order",
         "domain lan\nnameserver 10.0.0.1\nsearch office.example home.arpa\n",
         {"lan", "office.example", "home.arpa"}},
        {"tabs, carriage returns and no final newline",
         "search\tone.example\t two.example\r\ndomain three.example",
         {"one.example", "two.example", "three.example"}},
        {"comments",
         "# search not.this\nsearch yes.example ; no.that\n;domain nope\n",
         {"yes.example"}},
        {"other keywords and look-alikes", "options ndots:2\nsearching x.example\n sortlist\n", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolv_conf_domains(c.text), c.domains) << c.what;
    }
}

} // namespace
} // namespace caravell::platform
