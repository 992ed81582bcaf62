// Whether the running Windows version is one the package declares.
#pragma once

// 1 when the tag of the running Windows version is present (HasTag), 0 when it is absent or the
// version has no tag. The version is the one the basic version query reports to this program.
int IsSupportedOS();
