// Test driver run under Wine: removes the tree named on the command line with the launcher's own
// RemoveTree ("" for an empty path), so tests can lay out trees with read-only files, hidden
// folders and links and check what is left.
#include "install/remove_tree.h"

int main(int argc, char** argv) {
    return argc == 2 ? RemoveTree(argv[1]) == 1 ? 0 : 1 : 2;
}
