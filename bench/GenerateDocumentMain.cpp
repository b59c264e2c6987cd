// citemesh-gendoc SIZE_MB SEED [KIND] > FILE: writes a seeded benchmark
// document, or one of the inputs that defeat a naive check.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DocumentGenerator.h"

// Checks the arguments in order, builds the whole input in memory with the one generator that KIND
// selects, then writes it to stdout in a single call. Nothing reaches stdout until the arguments
// are accepted, so a refused run leaves the redirected file empty. Messages go to stderr to stay
// out of the document, and every failure returns 2.
int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fputs("Usage: citemesh-gendoc SIZE_MB SEED [KIND] > FILE\n"
               "Writes a realistic UTF-8 document of about SIZE_MB mebibytes (a decimal\n"
               "number) for benchmarking citemesh-check. The same SEED gives the same bytes.\n"
               "KIND is document (the default) or one of the hard inputs:\n"
               "  open-brackets   one line of \"[\" only\n"
               "  unclosed-keys   one line of \"[a\" repeated\n"
               "  distinct-keys   SIZE_MB/8 million distinct keys of 8 bytes each\n"
               "  single-key      one key as long as the whole input\n",
               stderr);
    return 2;
  }
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so a stale value would
  // reject a good size.
  errno = 0;
  const double megabytes = std::strtod(argv[1], &end);
  // Written as !(megabytes > 0) because strtod accepts "nan", which would pass a megabytes <= 0
  // test.
  if (errno != 0 || end == argv[1] || *end != '\0' || !(megabytes > 0) || megabytes > 4096) {
    std::fprintf(stderr, "citemesh-gendoc: bad size %s\n", argv[1]);
    return 2;
  }
  const unsigned long long seed = std::strtoull(argv[2], &end, 10);
  if (end == argv[2] || *end != '\0') {
    std::fprintf(stderr, "citemesh-gendoc: bad seed %s\n", argv[2]);
    return 2;
  }
  // A fraction of a byte is dropped; 0.5 gives 524288.
  const auto bytes = static_cast<std::size_t>(megabytes * 1024 * 1024);
  const char* kind = argc == 4 ? argv[3] : "document";
  std::string doc;
  namespace gen = citemesh::bench;
  if (std::strcmp(kind, "document") == 0) {
    doc = gen::GenerateDocument(bytes, seed);
  } else if (std::strcmp(kind, "open-brackets") == 0) {
    doc = gen::OpenBracketsLine(bytes);
  } else if (std::strcmp(kind, "unclosed-keys") == 0) {
    doc = gen::UnclosedKeysLine(bytes);
  } else if (std::strcmp(kind, "distinct-keys") == 0) {
    // Eight bytes a key: 8 MB hold a million.
    doc = gen::DistinctKeys(static_cast<std::size_t>(megabytes * 125000), seed);
  } else if (std::strcmp(kind, "single-key") == 0) {
    doc = gen::SingleKey(bytes);
  } else {
    std::fprintf(stderr, "citemesh-gendoc: unknown kind %s\n", kind);
    return 2;
  }
  // fwrite may only fill the buffer, so the flush is what reveals a full disk.
  if (std::fwrite(doc.data(), 1, doc.size(), stdout) != doc.size() || std::fflush(stdout) != 0) {
    std::perror("citemesh-gendoc: cannot write the document");
    return 2;
  }
  return 0;
}
