#include "PlayerSessions.h"

#include <utility>

namespace {

// A kind's maker bound to its owner.
template <class Player>
std::function<Player*()> Bind(std::function<Player*(PlayerOwner*)> make, PlayerOwner* owner)
{
    return [make, owner]() -> Player* { return make ? make(owner) : nullptr; };
}

}  // namespace

PlayerSessions::PlayerSessions(Makers makers, AVPlayerProxy::Clock clock)
    : map(std::move(clock)),
      live(map, limit, Bind(std::move(makers.live), this)),
      record(map, limit, Bind(std::move(makers.record), this)),
      download(map, limit, Bind(std::move(makers.download), this)),
      frames(map),
      housekeeping(map, limit)
{
}
