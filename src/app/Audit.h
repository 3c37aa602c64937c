#pragma once

namespace sorvanne {

struct Options;

// The tile audit (--audit): loads both levels of every tile of world.json in parallel and reports
// tiles without geometry, with a triangle count unlike world.json's, or with materials whose
// texture cannot be made. Returns the exit status: 0 when all is well, 1 with problems or when the
// GPU or the data folder is missing.
int runAudit(const Options& options);

// Whether a level's triangle count is too far from world.json's: by more than 2 below 200
// expected triangles, else by more than 1 %.
bool triangleCountDisagrees(int triangles, int expected);

}  // namespace sorvanne
