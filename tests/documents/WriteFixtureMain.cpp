// Writes one of the test documents to a file, for the scripted tests:
//   citemesh-write-fixture docx|odt|html|text OUT

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "FixtureDocuments.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: citemesh-write-fixture docx|odt|html|text OUT\n");
    return 2;
  }
  const std::string_view kind = argv[1];
  std::string bytes;
  if (kind == "docx") bytes = fixture::SampleDocx();
  else if (kind == "odt") bytes = fixture::SampleOdt();
  else if (kind == "html") bytes = fixture::SampleHtml();
  else if (kind == "text") bytes = fixture::SampleText;
  else {
    std::fprintf(stderr, "citemesh-write-fixture: unknown kind %s\n", argv[1]);
    return 2;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << bytes;
  return out.flush() ? 0 : 1;
}
