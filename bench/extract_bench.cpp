// Text extraction alone, as the child process `tamberlin --extract-text` does it, on a web page
// of about 100 kB and a PDF of 10 pages, both generated here. Counters: pages_per_s (documents
// for HTML, PDF pages for PDF) and the input bytes per second. Beside them, what the sandbox
// adds to each child: a forked process that enters it and ends, against one that just ends.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "extract/extract_sandbox.h"
#include "extract/extracted_text.h"
#include "extract/html_text.h"
#include "extract/pdf_text.h"
#include "tests/support/pdf_writer.h"

using namespace tamberlin;

namespace {

// A page shaped like an article: scripts and styles in the head, navigation, paragraphs with
// links and entities, a table, a footer.
std::string articlePage(size_t targetBytes) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<title>An article about gardens &amp; fences</title>\n"
      "<script>window.dataLayer = window.dataLayer || []; function gtag(){dataLayer.push("
      "arguments);}</script>\n<style>body { font: 16px serif } .nav a { color: #333 }</style>\n"
      "</head><body><nav class=\"nav\"><ul><li><a href=\"/\">Home</a></li><li><a href=\"/a\">"
      "Articles</a></li><li><a href=\"/c\">Contact</a></li></ul></nav>\n<main><article>\n";
  for (int paragraph = 0; page.size() < targetBytes; ++paragraph) {
    page += "<h2 id=\"s" + std::to_string(paragraph) + "\">Section " + std::to_string(paragraph) +
            "</h2>\n<p class=\"body\">The garden fence was painted "
            "on Monday, and the <a href=\"/paint?id=" +
            std::to_string(paragraph) +
            "\">paint</a> dried by Tuesday &mdash; caf&eacute; owners nearby said the colour "
            "&ldquo;suits the street&rdquo;. <em>Nobody</em> complained about the smell.</p>\n"
            "<table><tr><td>posts</td><td>" +
            std::to_string(paragraph * 7) +
            "</td></tr><tr><td>cost</td><td>&euro; 120</td></tr></table>\n"
            "<!-- advertisement slot --><div class=\"ad\"><script>show(" +
            std::to_string(paragraph) + ")</script></div>\n";
  }
  page += "</article></main><footer><p>&copy; 2024 The Garden Paper</p></footer></body></html>\n";
  return page;
}

std::string tenPagePdf() {
  pdf_writer::Document document;
  document.title = "A report of ten pages";
  for (int page = 0; page < 10; ++page) {
    pdf_writer::Page text;
    for (int line = 0; line < 45; ++line) {
      text.lines.push_back("Page " + std::to_string(page + 1) + ", line " +
                           std::to_string(line + 1) +
                           ": the garden fence was painted on Monday and dried by Tuesday.");
    }
    document.pages.push_back(text);
  }
  return pdf_writer::write(document);
}

void Html100kB(benchmark::State& state) {
  const std::string page = articlePage(100 * 1000);
  size_t bodyBytes = 0;
  for (auto _ : state) {
    ExtractedText text;
    if (extractHtmlText(page, kMaxExtractedBytes, &text) != ExtractionResult::kExtracted) {
      state.SkipWithError("extraction failed");
      return;
    }
    bodyBytes = text.body.size();
    benchmark::DoNotOptimize(text.body.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["pages_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["input_kB"] = static_cast<double>(page.size()) / 1000;
  state.counters["text_kB"] = static_cast<double>(bodyBytes) / 1000;
}
BENCHMARK(Html100kB)->Unit(benchmark::kMicrosecond);

void Pdf10Pages(benchmark::State& state) {
  const std::string pdf = tenPagePdf();
  size_t bodyBytes = 0;
  for (auto _ : state) {
    ExtractedText text;
    if (extractPdfData(pdf, kMaxExtractedBytes, &text) != ExtractionResult::kExtracted) {
      state.SkipWithError("extraction failed");
      return;
    }
    bodyBytes = text.body.size();
    benchmark::DoNotOptimize(text.body.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pdf.size()));
  state.counters["pages_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * 10), benchmark::Counter::kIsRate);
  state.counters["input_kB"] = static_cast<double>(pdf.size()) / 1000;
  state.counters["text_kB"] = static_cast<double>(bodyBytes) / 1000;
}
BENCHMARK(Pdf10Pages)->Unit(benchmark::kMicrosecond);

// Processor time (user and system) of the ended children of this process so far, in µs.
double childrenCpuMicroseconds() {
  struct rusage usage = {};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + usage.ru_utime.tv_usec +
         usage.ru_stime.tv_usec;
}

// A forked child that enters the sandbox (or not) and ends: the difference is the sandbox's
// cost per extracted file (building the filter, loading it). Counter: child_cpu_us, the
// child's processor time.
void ForkedChild(benchmark::State& state) {
  const bool sandboxed = state.range(0) != 0;
  const double cpuBefore = childrenCpuMicroseconds();
  for (auto _ : state) {
    const pid_t child = ::fork();
    if (child < 0) {
      state.SkipWithError("fork failed");
      return;
    }
    if (child == 0) ::_exit(!sandboxed || enterExtractSandbox() ? 0 : 1);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the child failed");
      return;
    }
  }
  state.counters["child_cpu_us"] =
      (childrenCpuMicroseconds() - cpuBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(ForkedChild)->ArgName("sandboxed")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
