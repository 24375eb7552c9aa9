// Layout of the check's report.
#include "check_report.h"

#include <cstdio>

#include "json_text.h"

namespace qlx::cli {
namespace {

// Limits only the human report's examples per kind; the JSON report lists every finding.
constexpr size_t kExamples = 20;

struct KindText {
  const char* heading;  // the human block's heading
  const char* list;     // the JSON list
  const char* kind;     // the JSON finding's kind
};

// Indexed by the FindingKind value cast to size_t, so the rows must stay in the enum's order for
// headings and JSON names to match their kinds.
constexpr KindText kKindTexts[kFindingKinds] = {
    {"Broken links", "broken_links", "broken_link"},
    {"Missing media", "missing_media", "missing_media"},
    {"Unused files", "unused_files", "unused_file"},
    {"Broken HTML", "broken_html", "broken_html"},
    {"Empty contents", "empty_contents", "empty_content"},
    {"Repeated entries", "repeated_entries", "repeated_entry"},
};

// Builds one example line: the key, then for links, media and HTML the reference, then a reason.
// For BrokenHtml, rfind("</", 0) tests only for the "</" prefix: a closing tag closes nothing, and
// any other tag was left open. The return after the switch covers a kind value outside the enum.
std::string Example(const Finding& f, bool hasArchive) {
  switch (f.kind) {
    case FindingKind::BrokenLink: return f.key + ": " + f.reference + " \u2014 no such entry";
    case FindingKind::MissingMedia:
      return f.key + ": " + f.reference +
             (hasArchive ? " \u2014 not in the data archive" : " \u2014 no data archive");
    case FindingKind::UnusedFile: return f.key + " \u2014 named by no entry";
    case FindingKind::BrokenHtml:
      return f.key + ": " + f.reference +
             (f.reference.rfind("</", 0) == 0 ? " \u2014 closes nothing" : " \u2014 left open");
    case FindingKind::EmptyContent: return f.key + " \u2014 empty content";
    case FindingKind::RepeatedEntry:
      return f.key + " \u2014 repeats entry " + std::to_string(f.sameAs);
  }
  return f.key;
}

// Key and reference pass through JsonText; index, offset and same_as go in as plain decimal
// numbers. same_as appears only on repeated entries.
std::string JsonFinding(const Finding& f) {
  const size_t kind = static_cast<size_t>(f.kind);
  std::string out = "{\"kind\": \"" + std::string(kKindTexts[kind].kind) + "\", \"severity\": \"" +
                    (IsError(f.kind) ? "error" : "warning") + "\", \"key\": " + JsonText(f.key) +
                    ", \"index\": " + std::to_string(f.index) +
                    ", \"reference\": " + JsonText(f.reference) +
                    ", \"offset\": " + std::to_string(f.offset);
  if (f.kind == FindingKind::RepeatedEntry) out += ", \"same_as\": " + std::to_string(f.sameAs);
  return out + "}";
}

void PrintFault(const std::string& program, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", program.c_str(), text.c_str());
}

}  // namespace

// Every kind gets a block, even with a count of 0. For 23 findings the block shows 20 examples and
// then "... and 3 more".
std::string HumanCheckReport(const CheckResult& result) {
  std::string out;
  for (size_t k = 0; k < kFindingKinds; ++k) {
    const std::vector<Finding>& list = result.findings[k];
    out += std::string(kKindTexts[k].heading) +
           (IsError(static_cast<FindingKind>(k)) ? " (error): " : " (warning): ") +
           std::to_string(list.size()) + "\n";
    for (size_t i = 0; i < list.size() && i < kExamples; ++i)
      out += "  " + Example(list[i], result.hasArchive) + "\n";
    if (list.size() > kExamples)
      out += "  ... and " + std::to_string(list.size() - kExamples) + " more\n";
  }
  return out + "Total: " + std::to_string(result.Errors()) + " errors, " +
         std::to_string(result.Warnings()) + " warnings\n";
}

// The comma after every list is valid JSON because the errors and warnings fields always follow.
// An empty list prints as [] on the heading's line.
std::string JsonCheckReport(const CheckResult& result) {
  std::string out = "{\n";
  for (size_t k = 0; k < kFindingKinds; ++k) {
    const std::vector<Finding>& list = result.findings[k];
    out += "  \"" + std::string(kKindTexts[k].list) + "\": [";
    for (size_t i = 0; i < list.size(); ++i)
      out += (i == 0 ? "\n    " : ",\n    ") + JsonFinding(list[i]);
    out += list.empty() ? "],\n" : "\n  ],\n";
  }
  return out + "  \"errors\": " + std::to_string(result.Errors()) +
         ",\n  \"warnings\": " + std::to_string(result.Warnings()) + "\n}\n";
}

// Status 2 when the dictionary cannot be checked, or when the flush reveals that the report could
// not be written. Otherwise the status is 1 if any error was found, and 0 when only warnings
// remain.
int RunCheck(const std::string& path, bool json, const std::string& program, unsigned threads) {
  CheckResult result;
  if (const Error error = CheckDictionaryFile(path, result, threads)) {
    PrintFault(program, error.message);
    return kCheckUnreadable;
  }
  const std::string report = json ? JsonCheckReport(result) : HumanCheckReport(result);
  std::fwrite(report.data(), 1, report.size(), stdout);
  if (std::fflush(stdout) != 0) {
    PrintFault(program, "cannot write the report");
    return kCheckUnreadable;
  }
  return result.Errors() > 0 ? kCheckErrors : kCheckClean;
}

}  // namespace qlx::cli
