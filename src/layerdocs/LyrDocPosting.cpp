// The document's over-posting corrections and their file.
#include "layerdocs/LyrDoc.h"

void CLyrDoc::LoadPostingCorrections() {}

void CLyrDoc::StorePostingCorrections() {}

void CLyrDoc::AddDeletedPostsToOverpostingCorrections(CEntities&) {}

void CLyrDoc::AddMovedPostsToOverpostingCorrections(CEntities&) {}

void CLyrDoc::RemoveAddedPostFromDeletedPostOverpostingCorrections(const CEntity*) {}
