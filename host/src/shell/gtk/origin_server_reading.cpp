/*
 * Keeps connections in one list ordered by time and cuts the request target out of peeked bytes.
 * New and re-entered connections go to the end, so while callers pass times that never go back,
 * the first match is the oldest. Peeked bytes pass through request_line_in, and raw_path_of takes
 * the line it yields.
 */
#include "shell/gtk/origin_server_reading.h"

#include "content/address.h"
#include "content/text.h"

#include <algorithm>

namespace kelvara::shell::gtk {

// ---- ConnectionTable ----

void ConnectionTable::add(const Key& key, Clock::time_point now) { entries_.push_back({key, Phase::awaiting, now}); }

void ConnectionTable::enter(const Key& key, Phase phase, Clock::time_point now) {
    // Dropping the old entry keeps one per key; an unknown key is simply added.
    remove(key);
    entries_.push_back({key, phase, now});
}

void ConnectionTable::remove(const Key& key) {
    entries_.remove_if([&key](const Entry& entry) { return entry.key == key; });
}

std::vector<ConnectionTable::Key> ConnectionTable::expired(Clock::time_point now) const {
    std::vector<Key> keys;
    for (const Entry& entry : entries_)
        if (entry.phase == Phase::awaiting && now - entry.since >= idle_) keys.push_back(entry.key);
    return keys;
}

std::optional<ConnectionTable::Key> ConnectionTable::to_make_room(Clock::time_point now) const {
    auto awaiting = std::find_if(entries_.begin(), entries_.end(),
                                 [](const Entry& entry) { return entry.phase == Phase::awaiting; });
    const Entry* oldest = awaiting != entries_.end() ? &*awaiting : entries_.empty() ? nullptr : &entries_.front();
    // With an idle time of 5000 ms, nothing younger than 1000 ms is given up. A young awaiting
    // entry also shields older answering ones.
    if (!oldest || now - oldest->since < idle_ / 5) return std::nullopt;
    return oldest->key;
}

// ---- Request lines ----

Arrival request_line_in(std::string_view seen, std::size_t room, std::string& line) {
    const std::size_t end = seen.find('\n');
    // A full buffer would look the same next time, so waiting cannot help.
    if (end == std::string_view::npos) return seen.size() >= room ? Arrival::garbage : Arrival::partial;
    line.assign(seen.substr(0, end));
    return Arrival::line;
}

std::optional<std::string> raw_path_of(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    std::string_view target = line.substr(space + 1);
    // With no second space, find gives npos and the whole rest is kept.
    target = target.substr(0, target.find(' '));
    if (target.starts_with('/')) return std::string(target);
    const std::optional<content::AbsoluteAddress> absolute = content::split_absolute(target);
    if (!absolute || !content::equals_ignoring_case(absolute->scheme, "http")) return std::nullopt;
    return std::string(absolute->rest);
}

}  // namespace kelvara::shell::gtk
