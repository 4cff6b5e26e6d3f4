// The index of downloaded pages: how many files per second go end to end through the extractor
// child (the bot's own binary, under its limits) into the index, beside the child alone, for a
// web page of about 100 kB and a PDF of ten pages; and searchpages at 10,000 indexed pages with
// about ten hits, through the bot's command path beside raw sqlite3_exec of the same statement.
//
// Benchmarks:
// - index/<kind>: one file read by the child and stored (one transaction). Counters: child_us
//   (the child's run, median, wall clock), child_cpu_us (its processor time, mean), store_us
//   (the store, median), pages_per_s (end to end, one after the other, from the medians).
// - searchpages/paired/10000: as in command_bench.cpp: bot_us, raw_us, ratio, rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <deque>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_bot.h"
#include "bench/latencies.h"
#include "bot/pages/page_extraction.h"
#include "bot/pages/page_index.h"
#include "db/database.h"
#include "db/fts_rank.h"
#include "db/schema.h"
#include "tests/support/pdf_writer.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr int kIndexedPages = 10000;
constexpr int kHits = 10;
constexpr char kRareWord[] = "quetzal";

// Words of a made-up language: "w<number>", drawn with a skew like real text's.
std::string word(std::mt19937& random) {
  std::uniform_real_distribution<double> uniform(0, 1);
  return "w" + std::to_string(static_cast<int>(5000 * uniform(random) * uniform(random)));
}

std::string sentence(std::mt19937& random, int words) {
  std::string text;
  for (int i = 0; i < words; ++i) text += (i > 0 ? " " : "") + word(random);
  return text + ".";
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
  return static_cast<bool>(file);
}

// Processor time (user and system) of the ended children of this process so far, in µs.
double childrenCpuMicroseconds() {
  struct rusage usage = {};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + usage.ru_utime.tv_usec +
         usage.ru_stime.tv_usec;
}

// A web page of about 100 kB of text in paragraphs, and a PDF of ten pages of 40 lines.
std::string htmlPage(std::mt19937& random) {
  std::string page = "<html><head><title>A page of " + word(random) + "</title></head><body>";
  while (page.size() < 100000) page += "<p>" + sentence(random, 12) + "</p>\n";
  return page + "</body></html>";
}
std::string pdfDocument(std::mt19937& random) {
  pdf_writer::Document document;
  for (int p = 0; p < 10; ++p) {
    pdf_writer::Page page;
    for (int line = 0; line < 40; ++line) page.lines.push_back(sentence(random, 10));
    document.pages.push_back(page);
  }
  document.title = "Ten pages";
  return pdf_writer::write(document);
}

void indexThroughChild(benchmark::State& state, bool pdf) {
  TempFolder folder;
  std::mt19937 random(1);
  const std::string dir = folder.path() + "/";
  const std::string name = pdf ? "paper.pdf" : "page.html";
  if (!writeFile(dir + name, pdf ? pdfDocument(random) : htmlPage(random))) {
    state.SkipWithError("could not write the file");
    return;
  }
  Database database;
  if (!database.open((dir + "notes.db").c_str(), true) ||
      !database.execute(kDownloadTableStatement) || !PageIndex(&database).createTables()) {
    state.SkipWithError("could not make the database");
    return;
  }
  ExtractorSettings settings = defaultExtractorSettings();
  settings.program = TAMBERLIN_BINARY;
  const ExtractionJob job{{"db", 1}, {1, 1, "http://bench/" + name, dir + "0.txt", dir}};
  Latencies child(state);
  Latencies store(state);
  const double cpuBefore = childrenCpuMicroseconds();
  for (auto _ : state) {
    child.start();
    const ExtractedDownload result = extractDownload(job, settings, Env::posix());
    child.stop();
    if (result.documents.size() != 1) {
      state.SkipWithError("the child gave no text");
      return;
    }
    store.start();
    const bool stored = PageIndex(&database).store(result.download, result.documents);
    store.stop();
    if (!stored) {
      state.SkipWithError(database.lastError());
      return;
    }
  }
  // On a busy machine the wall times stretch; the child's own processor time does not.
  state.counters["child_cpu_us"] =
      (childrenCpuMicroseconds() - cpuBefore) / static_cast<double>(state.iterations());
  const double childMedian = child.medianMicroseconds();
  const double storeMedian = store.medianMicroseconds();
  child.report(state, "child");
  store.report(state, "store");
  state.counters["pages_per_s"] = 1e6 / (childMedian + storeMedian);
}

// A database of kIndexedPages pages of about 300 words each; kHits of them hold kRareWord.
class SearchSetup {
 public:
  SearchSetup() {
    path_ = folder_.file("pages.db");
    Database database;
    if (!database.open(path_.c_str(), true) || !database.execute(kDownloadTableStatement) ||
        !PageIndex(&database).createTables() ||
        !database.execute("PRAGMA synchronous=OFF; BEGIN")) {
      return;
    }
    std::mt19937 random(2);
    for (int i = 1; i <= kIndexedPages; ++i) {
      std::string body;
      for (int s = 0; s < 25; ++s) body += sentence(random, 12) + "\n";
      if (i % (kIndexedPages / kHits) == 0) body += "Here a " + std::string(kRareWord) + " sings.";
      const std::string id = std::to_string(i);
      const std::string sql =
          "INSERT INTO pageFile(id, downloadId, messageId, link, file) VALUES(" + id + ", " + id +
          ", " + id + ", 'http://bench.example/" + id + ".html', '/d/" + id +
          ".html'); INSERT INTO page(docid, title, body) VALUES(" + id + ", 'Page " + id + "', '" +
          body + "')";
      if (!database.execute(sql.c_str())) return;
    }
    ok_ = database.execute("COMMIT; INSERT INTO page(page) VALUES('optimize')");
  }
  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }

 private:
  TempFolder folder_{"tamberlin-bench-pages"};
  std::string path_;
  bool ok_ = false;
};

// Raw SQLite: the same statement, its rows copied into lines as the bot writes them.
int rawRow(void* context, int columnCount, char** columns, char** /*names*/) {
  if (columnCount < 3) return 0;
  static_cast<std::vector<std::string>*>(context)->push_back(
      std::string(columns[0] ? columns[0] : "") + ": " + (columns[1] ? columns[1] : "") +
      " \u2014 " + (columns[2] ? columns[2] : ""));
  return 0;
}

void searchPagesPaired(benchmark::State& state) {
  static SearchSetup setup;
  if (!setup.ok()) {
    state.SkipWithError("could not make the page database");
    return;
  }
  BenchBot bot(setup.path());
  sqlite3* raw = nullptr;
  if (!bot.ok() ||
      sqlite3_open_v2(setup.path().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      !registerRankFunction(raw)) {
    sqlite3_close(raw);
    state.SkipWithError("could not open the page database");
    return;
  }
  const std::string command = std::string("searchpages:") + kRareWord;
  const std::string statement = PageIndex::searchStatement(kRareWord);
  std::vector<std::string> rows;
  const std::deque<std::string> replies = bot.command(command.c_str());
  if (replies.size() != kHits + 1 || replies.back() != "Search finished." ||
      sqlite3_exec(raw, statement.c_str(), rawRow, &rows, nullptr) != SQLITE_OK ||
      rows.size() != static_cast<size_t>(kHits)) {
    sqlite3_close(raw);
    state.SkipWithError("unexpected rows");
    return;
  }
  Latencies botSide(state);
  Latencies rawSide(state);
  size_t next = 0;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == (next % 2 == 0)) {
        botSide.start();
        std::deque<std::string> answer = bot.command(command.c_str());
        benchmark::DoNotOptimize(answer);
        botSide.stop();
      } else {
        rawSide.start();
        rows.clear();
        sqlite3_exec(raw, statement.c_str(), rawRow, &rows, nullptr);
        benchmark::DoNotOptimize(rows);
        rawSide.stop();
      }
    }
    ++next;
  }
  sqlite3_close(raw);
  const double botMedian = botSide.medianMicroseconds();
  const double rawMedian = rawSide.medianMicroseconds();
  botSide.report(state, "bot");
  rawSide.report(state, "raw");
  state.counters["ratio"] = rawMedian > 0 ? botMedian / rawMedian : 0;
  state.counters["rows"] = kHits;
}

}  // namespace

BENCHMARK_CAPTURE(indexThroughChild, index / html, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(indexThroughChild, index / pdf, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(searchPagesPaired)
    ->Name("searchpages/paired/10000")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

BENCHMARK_MAIN();
