// The inbox that the coding agents read: ~/.morvex/inbox/events.jsonl, one JSON line per
// event, only ever appended to. Beside the inbox, ~/.morvex/agent-state.json remembers how far
// each feed has been copied, so that no event is written twice across a restart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/json.h"
#include "common/status.h"

namespace agent {

class Inbox {
 public:
  // home: the user's home folder.
  explicit Inbox(const std::filesystem::path& home);

  const std::filesystem::path& eventsFile() const { return events_; }

  // Appends one record and its line feed with a single write to a file opened for appending
  // (the folders are made when missing).
  standins::Status append(const standins::Json& record) const;

  // The last event id copied from the feed `key`: the larger of the saved position and the id
  // of the file's last record when that record came from the same feed (an append that the
  // saved position did not catch up with before the agent was stopped).
  std::int64_t position(const std::string& key) const;
  standins::Status savePosition(const std::string& key, std::int64_t id) const;

 private:
  std::filesystem::path events_;
  std::filesystem::path state_;
};

}  // namespace agent
