#include "bundle.h"

#include <algorithm>
#include <string_view>

#include "check.h"
#include "files.h"
#include "graphics/image_store.h"
#include "saved_show/saved_show.h"
#include "set_journal.h"
#include "show_folder.h"
#include "text/quote.h"

namespace tival::pic {
namespace {

// Far above what the web build writes (about 200 KB of WebAssembly).
constexpr std::size_t web_file_max_bytes = 64U << 20U;
constexpr std::array<const char*, 3> web_names{"tival.html", "tival.js", "tival.wasm"};

std::string shown_path(const std::filesystem::path& path) {
  return text::quoted_name(path.string());
}

bool holds_web_files(const std::filesystem::path& folder) {
  std::error_code error;
  return std::all_of(web_names.begin(), web_names.end(), [&](const char* name) {
    return std::filesystem::is_regular_file(folder / name, error);
  });
}

std::vector<std::uint8_t> read_web_file(const std::filesystem::path& path) {
  // A read takes room for as many bytes as it may read: first as many as the file
  // holds, the whole limit only for a file that grew meanwhile.
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (!error && size < web_file_max_bytes) {
    LimitedRead read = read_regular_file(path.string(), static_cast<std::size_t>(size));
    if (!read.longer) return std::move(read.bytes);
  }
  LimitedRead read = read_regular_file(path.string(), web_file_max_bytes);
  if (read.longer) throw FileFailure{shown_path(path) + ": larger than a web page file can be"};
  return std::move(read.bytes);
}

}  // namespace

std::filesystem::path web_files_folder(const std::filesystem::path& executable,
                                       const std::optional<std::string>& given) {
  if (given) {
    if (!holds_web_files(*given)) {
      throw FileFailure{shown_path(*given) + ": no tival.html, tival.js and tival.wasm there"};
    }
    return *given;
  }
  const auto bin = executable.parent_path();
  const std::filesystem::path installed = bin / ".." / "share" / "tival" / "web";
  const std::filesystem::path built = bin / ".." / ".." / "build-web" / "site";
  for (const auto& folder : {installed, built}) {
    if (holds_web_files(folder)) return folder.lexically_normal();
  }
  throw FileFailure{"no web page files in " + shown_path(installed.lexically_normal()) + " or " +
                    shown_path(built.lexically_normal()) +
                    ": build them with `make web`, or name their folder with --web DIR"};
}

WebFiles read_web_files(const std::filesystem::path& folder) {
  const auto page = read_web_file(folder / web_names[0]);
  WebFiles files{std::string(page.begin(), page.end()),
                 read_web_file(folder / web_names[1]),
                 read_web_file(folder / web_names[2])};
  if (files.page.find(saved_show::bundle_marker) == std::string::npos) {
    throw FileFailure{shown_path(folder / web_names[0]) +
                      ": not the TiVal page (no place for a show)"};
  }
  return files;
}

ShowPictures read_show_pictures(const std::filesystem::path& folder) {
  const ShowFolder show(folder.string());
  if (!show.is_open()) throw FileFailure{shown_path(folder) + ": not a folder that can be read"};
  // A set ended midway may have left a mix of two sets, which check fails.
  if (const auto interrupted = interrupted_set_note(folder.string());
      interrupted && interrupted->fails) {
    throw FileFailure{interrupted->line + "; not bundled"};
  }
  ShowPictures pictures;
  // Loaded in turn into one store, as the wall loads them, so that a frame a file lacks
  // is judged by what the files before it left.
  std::vector<std::uint8_t> store(graphics::store_bytes, 0);
  for (std::size_t k = 0; k < pictures.size(); ++k) {
    const auto path = show.find(k);
    if (!path) {
      throw FileFailure{text::quoted_name(show.asked_path(k)) +
                        ": missing; the show would stop with \"File not found\""};
    }
    Judgement judgement = judge_picture_file(*path, corner_for(show_file_name(k)), store);
    if (judgement.refusal) throw FileFailure{*judgement.refusal + "; not bundled"};
    if (!judgement.report.faults.empty()) {
      throw FileFailure{text::quoted_name(*path) + ": " + judgement.report.faults.front() +
                        "; not bundled"};
    }
    pictures[k] = std::move(judgement.read_bytes);
  }
  return pictures;
}

std::string bundle_show(const WebFiles& files, const ShowPictures& pictures) {
  saved_show::ShowParts parts;
  parts.page = files.page;
  parts.script = files.script;
  parts.wasm = files.wasm;
  for (std::size_t k = 0; k < pictures.size(); ++k) {
    if (pictures[k]) parts.pictures[k] = std::span<const std::uint8_t>(*pictures[k]);
  }
  auto show = saved_show::bundle_show(parts);
  if (!show) throw FileFailure{"the page of the show could not be compressed"};
  return std::move(*show);
}

int run_bundle(const Arguments& args) {
  if (args.positional.size() > 1) throw UsageError{"bundle takes at most one directory"};
  const std::string folder = args.positional.empty() ? "." : args.positional[0];
  const std::string output = required_output(args);
  const auto web_option = args.options.find("--web");
  const auto web = web_files_folder(
      std::filesystem::read_symlink("/proc/self/exe"),
      web_option == args.options.end() ? std::nullopt : std::optional(web_option->second));
  std::vector<std::string> inputs;
  inputs.reserve(web_names.size() + show_file_count);
  for (const char* name : web_names) inputs.push_back((web / name).string());
  const ShowFolder show(folder);
  for (std::size_t k = 0; k < show_file_count; ++k) {
    if (const auto path = show.find(k)) inputs.push_back(*path);
  }
  refuse_overwriting_inputs(output, inputs);
  const std::string html = bundle_show(read_web_files(web), read_show_pictures(folder));
  write_file(output,
             {reinterpret_cast<const std::uint8_t*>(html.data()), html.size()},  // NOLINT
             args.force);
  return 0;
}

}  // namespace tival::pic
