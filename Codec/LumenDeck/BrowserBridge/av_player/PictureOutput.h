// What the players hand out from their pictures: a copy at the size and format a page asks
// for, and a JPEG snapshot of the newest picture.
#pragma once

#include <string>
#include <vector>

#include "PictureRing.h"
#include "SharedScaler.h"

namespace picture_output {

// Copies `picture` into destination at width x height, I420 for frame_type 0 and BGRA
// otherwise: packed from its planes when the size and format match, else through `scaler`
// from its planes where they lie. kFrameCopied, or
// kFrameNoPicture (with a sparse log line naming `who`) when the scaler refuses; a zero-sized
// request copies nothing and counts as copied.
int Copy(const LentPicture& picture, SharedScaler* scaler, int width, int height, int frame_type, char* destination,
         const std::string& who);

// The next picture after *seq of `ring`, copied as Copy does; a FrameResult. With `shared`,
// a picture that is wanted as it is (I420 at its own size) is not copied but handed out by
// reference in *shared (destination untouched).
int CopyNext(PictureRing& ring, SharedScaler* scaler, int width, int height, int frame_type, char* destination,
             int* seq, const std::string& who, LentPicture* shared = nullptr);

// A JPEG (quality 85) of the newest picture at its own size into *jpeg, also written to
// `file_path` when that is a path a snapshot may go to; 0, or -1 without a picture or when
// it cannot be encoded (*jpeg then empty).
int SnapshotNewest(PictureRing& ring, const std::string& file_path, std::vector<unsigned char>* jpeg,
                   const std::string& who);

}  // namespace picture_output
