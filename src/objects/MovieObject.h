// The movie player's part of the game state stream: the movie record (script/GameRecords.h)
// written from the player and put back into it. The game system plugs it into its interpreters.
#pragma once

#include "script/ScriptHost.h"

namespace suzuri {

class TMoviePlayer;

class TMovieStatePart : public TGameStatePart {
  public:
    explicit TMovieStatePart(TMoviePlayer& player) : player_(player) {}
    void Save(TMemoryStream& stream) override;
    // A damaged record raises EError. A movie that cannot be loaded again (its file has gone)
    // writes the load failure to the error log and leaves the player cleared: the save still
    // loads.
    void Load(TMemoryStream& stream) override;

  private:
    TMoviePlayer& player_;
};

}  // namespace suzuri
