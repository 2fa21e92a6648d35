#include "cli/help_text.h"

namespace vornake::cli {

namespace {

constexpr const char* kHelp =
    "Usage: vornake                                  the interactive program\n"
    "       vornake tohex [-f] [-q] [-o OUT] FILE...    each file to its hex listing\n"
    "       vornake tobin [-f] [-q] [-v] [--strict] [-o OUT] LISTING...\n"
    "                                                each listing to its file\n"
    "       vornake check [-q] [-v] [--strict] LISTING...\n"
    "                                                check each listing\n"
    "       vornake -h | --help | --version\n"
    "\n"
    "Without arguments, an 80x25 text-mode program (in a terminal of at least 80\n"
    "columns by 25 rows) that turns files into hex listings and back and lists\n"
    "the files of drives A to F.\n"
    "\n"
    "A hex listing gives every byte as two hex digits, 32 bytes a line, and ends\n"
    "with a checksum line (the sum of the bytes modulo 2048). tohex and tobin\n"
    "write exactly what the interactive jobs write.\n"
    "\n"
    "Options:\n"
    "  -o, --output=OUT  write to OUT (only with one input); -o - is standard output\n"
    "  -f, --force       replace an existing output (never the input itself);\n"
    "                    tobin: write binary data also to a terminal\n"
    "  -q, --quiet       no progress line; check prints only the lines that are\n"
    "                    not CORRECT\n"
    "  -v, --verbose     check, tobin: after each verdict, what the reader found (a\n"
    "                    letter for a digit, a blank that shifts the pairs, a line\n"
    "                    too short or typed twice...) as NAME:LINE:COLUMN: text,\n"
    "                    and where the checksum disagrees, the edits that mend it\n"
    "                    (without -v, a listing with findings gets one WARNING line)\n"
    "  --strict          check, tobin: a listing with a finding fails (status 1);\n"
    "                    tobin gives no file for a listing that fails\n"
    "  -h, --help        this help\n"
    "  --                the arguments after it are names, also those that begin\n"
    "                    with -\n"
    "Long options may be shortened to any prefix that names one of them.\n"
    "\n"
    "A name - is standard input; its output goes to standard output unless -o is\n"
    "given. Otherwise the output is the input's name with its extension replaced\n"
    "by HEX (tohex), or by EXE when the listing's first line begins with 4D5A and\n"
    "COM otherwise (tobin), in the input's folder; an input that is not a regular\n"
    "file (a device, a pipe) needs -o. A regular output is written to a temporary\n"
    "file beside it and given its name when complete; a device, FIFO or socket\n"
    "(such as /dev/stdout) is written into directly. Two inputs never write one\n"
    "output.\n"
    "\n"
    "check prints NAME: CHECKSUM CORRECT, NAME: CHECKSUM INCORRECT (listing X,\n"
    "bytes Y) or NAME: NO CHECKSUM LINE for each listing; tobin prints the same\n"
    "line on standard error when the checksum does not agree, and its -v\n"
    "findings there too. A name holding a control character or a backslash is\n"
    "shown escaped (\\n, \\t, \\x1b, \\\\...), a verdict line led by a \\. A\n"
    "listing's lines may end in CR LF, CR or LF.\n"
    "\n"
    "An input that changes while it is read fails (\"changed while being read\"),\n"
    "and tobin refuses an empty listing.\n"
    "\n"
    "Exit status: 0 all done and every checksum agreed; 1 all done but some\n"
    "listing's checksum disagreed or was missing (or, with --strict, it had a\n"
    "finding); 2 a usage error or a file that failed. See vornake(1).\n";

}  // namespace

std::string HelpText() {
  return kHelp;
}

}  // namespace vornake::cli
