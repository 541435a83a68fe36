#pragma once

// The fast reader's value and the streaming writer (json/FastReader.h, json/CompactWriter.h), for the hooks a
// record declares beside its decode and encode.
namespace orvane::json {
class FastValue;
class CompactWriter;
} // namespace orvane::json
