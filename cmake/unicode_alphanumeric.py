#!/usr/bin/env python3
"""Writes the C++ source of `kovel::bridge::is_unicode_alphanumeric`: the code points that have the
Alphabetic property (DerivedCoreProperties.txt) or a number category Nd, Nl or No (UnicodeData.txt).

Usage: unicode_alphanumeric.py DerivedCoreProperties.txt UnicodeData.txt OUTPUT.cpp
"""
import sys

derived, data, output = sys.argv[1:4]
points = set()

with open(derived, encoding="utf-8") as f:
    for line in f:
        fields = [field.strip() for field in line.split("#", 1)[0].split(";")]
        if len(fields) == 2 and fields[1] == "Alphabetic":
            first, _, last = fields[0].partition("..")
            points.update(range(int(first, 16), int(last or first, 16) + 1))

with open(data, encoding="utf-8") as f:
    range_start = None
    for line in f:
        code, name, category = line.split(";")[:3]
        if category not in ("Nd", "Nl", "No"):
            continue
        if name.endswith(", First>"):
            range_start = int(code, 16)
        elif name.endswith(", Last>"):
            points.update(range(range_start, int(code, 16) + 1))
        else:
            points.add(int(code, 16))

ranges = []
for point in sorted(points):
    if ranges and ranges[-1][1] + 1 == point:
        ranges[-1][1] = point
    else:
        ranges.append([point, point])

rows = ",\n".join("    {0x%X, 0x%X}" % (first, last) for first, last in ranges)
with open(output, "w", encoding="utf-8") as f:
    f.write(f"""// Generated from the Unicode Character Database by cmake/unicode_alphanumeric.py; do not edit.
#include "bridge/unicode_alphanumeric.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace kovel::bridge {{
namespace {{

constexpr std::pair<char32_t, char32_t> kRanges[] = {{
{rows}}};

}} // namespace

bool is_unicode_alphanumeric(char32_t c) {{
    auto after = std::upper_bound(std::begin(kRanges), std::end(kRanges), c,
                                  [](char32_t value, const auto& range) {{ return value < range.first; }});
    return after != std::begin(kRanges) && c <= std::prev(after)->second;
}}

}} // namespace kovel::bridge
""")
