// The text extraction mode, `tamberlin --extract-text FILE`: the bot runs its own binary this
// way, as a child process with limits, on each file it downloaded, so that a hostile file can
// crash, hang or bloat only the child.
//
// Contract
// - Connects nowhere, asks for nothing, opens no database; reads only FILE. Before it opens
//   FILE (and the OCR languages' data files, for an image) it enters its sandbox
//   (extract/extract_sandbox.h): from then on it can read files and write its standard streams,
//   nothing else; a call beyond that kills it with SIGSYS.
// - Standard output: the title on the first line (an empty line when there is none), then the
//   body, one block a line, whitespace collapsed, UTF-8; a line end after the body when it is
//   not empty. All of it at most kMaxExtractedBytes (extract/extracted_text.h).
// - Text in an image is read in the languages of $TAMBERLIN_OCR_LANGUAGES ("eng+deu"; English
//   when unset; set but empty, images are not indexed), from the data files where
//   base/ocr_languages.h finds them.
// - Exit status 0: text extracted (the body may be empty); 3: not a kind of file whose text is
//   indexed (nothing written); 4: an image too large to read (nothing written); 1: the file could
//   not be read or opened, the output could not be written, or the sandbox could not be entered; 2:
//   the switch was not followed by exactly one file.
#ifndef TAMBERLIN_APP_EXTRACT_MODE_H_
#define TAMBERLIN_APP_EXTRACT_MODE_H_

namespace tamberlin {

constexpr int kExtractExitNotIndexed = 3;
constexpr int kExtractExitTooLarge = 4;

// When argv[1] is --extract-text: does the extraction, sets *exitCode and returns true.
// Otherwise returns false and does nothing.
bool handleExtractMode(int argc, char** argv, int* exitCode);

}  // namespace tamberlin

#endif  // TAMBERLIN_APP_EXTRACT_MODE_H_
