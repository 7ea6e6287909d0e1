// Prints what the URL Pattern engine makes of each row of a table of [pattern, URL] pairs, so that
// url_pattern_oracle.mjs can compare it with the reference implementation.
//
//   url_pattern_probe TABLE.json
//
// TABLE.json is an object of named groups, each an array of [pattern, url] pairs. The output is one
// JSON array with a record per row, in table order:
//   {"pattern": .., "url": .., "standard": RESULT, "acl": RESULT}
// where "standard" is UrlPattern::compile_standard, "acl" is UrlPattern::compile (the access-control
// defaults), and RESULT is {"compiled": true, "match": bool, "components": [8 pattern strings]} or
// {"compiled": false, "error": message}.

#include "common/result.hpp"
#include "common/url_pattern.hpp"

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace kovel {
namespace {

using Json = nlohmann::ordered_json;

Result<Json> read_table(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return make_error(std::string("cannot open ") + path);
    std::stringstream text;
    text << file.rdbuf();
    Json table = Json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
    if (table.is_discarded() || !table.is_object())
        return make_error(std::string(path) + ": expected a JSON object of groups");
    for (const auto& [group, rows] : table.items()) {
        if (!rows.is_array())
            return make_error("group '" + group + "' is not an array");
        for (const auto& row : rows) {
            if (!row.is_array() || row.size() != 2 || !row[0].is_string() || !row[1].is_string())
                return make_error("group '" + group +
                                  "' has a row that is not a [pattern, url] pair: " + row.dump());
        }
    }
    return table;
}

Json describe(const Result<UrlPattern>& pattern, const std::string& url) {
    if (!pattern)
        return {{"compiled", false}, {"error", pattern.error().message}};
    return {{"compiled", true},
            {"match", pattern->matches(std::string_view(url))},
            {"components",
             {pattern->protocol(), pattern->username(), pattern->password(), pattern->hostname(),
              pattern->port(), pattern->pathname(), pattern->search(), pattern->hash()}}};
}

int run(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: url_pattern_probe TABLE.json\n";
        return 2;
    }
    auto table = read_table(argv[1]);
    if (!table) {
        std::cerr << "url_pattern_probe: " << table.error().message << "\n";
        return 2;
    }
    Json out = Json::array();
    for (const auto& [group, rows] : table->items()) {
        for (const auto& row : rows) {
            const auto pattern = row[0].get<std::string>();
            const auto url = row[1].get<std::string>();
            out.push_back({{"pattern", pattern},
                           {"url", url},
                           {"standard", describe(UrlPattern::compile_standard(pattern), url)},
                           {"acl", describe(UrlPattern::compile(pattern), url)}});
        }
    }
    // Error messages may quote bytes of a malformed pattern; never fail on them.
    std::cout << out.dump(1, ' ', false, Json::error_handler_t::replace) << "\n";
    return 0;
}

} // namespace
} // namespace kovel

int main(int argc, char** argv) {
    return kovel::run(argc, argv);
}
