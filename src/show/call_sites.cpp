#include "show/call_sites.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "services/start_up.h"

namespace tival::show {
namespace {

constexpr std::array<std::string_view, 4> quarter_names{
    "top left", "top right", "bottom left", "bottom right"};

// Every {key} in text replaced by its value.
std::string filled_in(std::string_view text, const Quadrant& quadrant) {
  const std::string corner =
      "(" + std::to_string(quadrant.x) + ", " + std::to_string(quadrant.y) + ")";
  const std::array<std::pair<std::string_view, std::string_view>, 3> values{{
      {"{file}", quadrant.file_name},
      {"{quarter}", quarter_names[static_cast<std::size_t>(quadrant.number - 1)]},
      {"{corner}", corner},
  }};
  std::string out;
  while (!text.empty()) {
    bool replaced = false;
    for (const auto& [key, value] : values) {
      if (text.starts_with(key)) {
        out += value;
        text.remove_prefix(key.size());
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      out += text.front();
      text.remove_prefix(1);
    }
  }
  return out;
}

// The offsets a row gives: one, or one per quarter.
constexpr std::array<int, 4> offsets_of(const SiteRow& row) {
  std::array<int, 4> offsets{};
  for (std::size_t q = 0; q < offsets.size(); ++q) {
    offsets[q] = row.offset + static_cast<int>(q) * row.quarter_stride;
  }
  return offsets;
}

// No two sites of a procedure share an address.
consteval bool addresses_distinct() {
  for (const SiteTable& table : site_tables) {
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
      for (std::size_t j = 0; j < table.rows.size(); ++j) {
        const auto a = offsets_of(table.rows[i]);
        const auto b = offsets_of(table.rows[j]);
        const std::size_t na = table.rows[i].quarter_stride == 0 ? 1 : 4;
        const std::size_t nb = table.rows[j].quarter_stride == 0 ? 1 : 4;
        for (std::size_t x = 0; x < na; ++x) {
          for (std::size_t y = 0; y < nb; ++y) {
            if ((i != j || x != y) && a[x] == b[y]) return false;
          }
        }
      }
    }
  }
  return true;
}
static_assert(addresses_distinct(), "two call sites share an address");

bool before(const SiteCall& a, const SiteCall& b) {
  const auto la = a.site.location();
  const auto lb = b.site.location();
  return la.segment != lb.segment ? la.segment < lb.segment : la.offset < lb.offset;
}

}  // namespace

std::vector<SiteCall> site_calls() {
  std::vector<SiteCall> calls{{services::start_up_site, "start-up, before the show begins"}};
  for (const SiteTable& table : site_tables) {
    for (const SiteRow& row : table.rows) {
      if (row.quarter_stride == 0) {
        calls.push_back({CallSite{table.procedure, row.offset}, std::string(row.call)});
        continue;
      }
      for (const Quadrant& quadrant : quadrants) {
        const auto offset =
            static_cast<std::uint16_t>(row.offset + (quadrant.number - 1) * row.quarter_stride);
        calls.push_back({CallSite{table.procedure, offset}, filled_in(row.call, quadrant)});
      }
    }
  }
  std::sort(calls.begin(), calls.end(), before);
  return calls;
}

std::string manual_address_table() {
  std::string roff;
  for (const SiteCall& call : site_calls()) {
    const services::Location location = call.site.location();
    std::array<char, 10> address{};
    std::snprintf(address.data(), address.size(), "%04X:%04X", location.segment, location.offset);
    roff.append(".TP\n.B ").append(address.data()).append("\n").append(call.call).append("\n");
  }
  return roff;
}

}  // namespace tival::show
