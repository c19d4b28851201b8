// The mesh's triangles as a singly linked chain. The list record owns
// nothing; delete_triangle_list frees the triangles.
#pragma once

class fem2d_Triangle;

class fem2d_TriangleList {
public:
    fem2d_Triangle* head = nullptr;
    fem2d_Triangle* tail = nullptr;
    fem2d_Triangle** self = &head;
    fem2d_Triangle** tail_ref = &tail;
    int* count_ref = &count;
    int array_size = 0;                   // cells the per-triangle output arrays hold
    int count = 0;
    int excluded_count = 0;

    fem2d_TriangleList() = default;
    fem2d_TriangleList(const fem2d_TriangleList&) = delete;
    fem2d_TriangleList& operator=(const fem2d_TriangleList&) = delete;
    ~fem2d_TriangleList() = default;

    // Deletes every triangle; head, tail and count are left to the caller.
    void delete_triangle_list();
};
