// One self-contained HTML file of a show: the web page, its script and WebAssembly and
// the four picture files inside it, the same file the page's "Save this show" writes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "command_line.h"

namespace tival::pic {

// The page's own files, as the web build writes them into its site folder.
struct WebFiles {
  std::string page;                  // tival.html
  std::vector<std::uint8_t> script;  // tival.js
  std::vector<std::uint8_t> wasm;    // tival.wasm
};

// The folder holding the page's files: the one given, else the installed one beside the
// executable (../share/tival/web), else the build tree's (../../build-web/site from
// build/bin). FileFailure, saying where it looked, when none holds them.
std::filesystem::path web_files_folder(const std::filesystem::path& executable,
                                       const std::optional<std::string>& given);

WebFiles read_web_files(const std::filesystem::path& folder);

// The four picture files of a show, tival.gr0 to tival.gr3.
using ShowPictures = std::array<std::optional<std::vector<std::uint8_t>>, 4>;

// The page with its bundle element filled in: each part gzip-compressed, in base64,
// in one JSON object {page, script, wasm, pictures}; a missing picture is null.
std::string bundle_show(const WebFiles& files, const ShowPictures& pictures);

// The four picture files of the folder, found whatever their letter case, each judged
// as the show's loader and drawing judge it (as check does) and only as far as the show
// reads it: regular files only, a link followed only to one. FileFailure naming a file
// that is missing or that the show would not play, or the folder when a set ended midway
// left it mixed.
ShowPictures read_show_pictures(const std::filesystem::path& folder);

// bundle [DIR] -o OUT.html [--web WEBDIR]: the show as one page file; never written over
// a file it reads.
int run_bundle(const Arguments& args);

}  // namespace tival::pic
