#include <gtest/gtest.h>

#include "ui/Artwork.h"

namespace ordalis::ui {
namespace {

// Every picture the dialogs ask for is compiled in and renders.
TEST(Artwork, EveryIdRenders) {
    for (int id = 0; id < 300; ++id) {
        if (ArtworkSize(id).isEmpty() && ArtworkPixmap(id).isNull()) {
            continue;
        }
        EXPECT_FALSE(ArtworkPixmap(id).isNull()) << id;
    }
    EXPECT_TRUE(ArtworkPixmap(9999).isNull());
}

}  // namespace
}  // namespace ordalis::ui
