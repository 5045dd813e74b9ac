#pragma once

#include <memory>

#include "name_comparison.h"
#include "name_digests.h"
#include "name_list.h"
#include "name_reader.h"

// The report: every name whose twin, the name followed by "32", is also in the list, with names
// compared as `comparison` says. Lines keep list order and each name's own letter case, one line
// per entry, duplicates included. The names' digests, where they were gathered with them, spare
// the report a pass over the names; only the names it needs are read. The lines are copies.
std::unique_ptr<HeldNames> ReportTwins(const NameReader& names, const NameComparison& comparison);

// Whether the report under `comparison` asks which bytes the names hold: where the comparison does
// not fold ASCII as the C locale does, it proves from them that it does for these names.
bool ReportAsksForBytes(const NameComparison& comparison);

// The same of a list whose bytes are all held, as views of it.
NameList ReportTwins(const NameList& names, const NameComparison& comparison, const NameDigests* digests = nullptr);
