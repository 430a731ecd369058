#pragma once

namespace mirel::protocol::e2e {

// Which party of a session this side is: it picks the key each direction uses.
enum class Role { Viewer, Host };

} // namespace mirel::protocol::e2e
