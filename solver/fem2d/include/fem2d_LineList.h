// The boundary lines of a 2-D mesh, one per edge reference tag, in the
// order in which the tags first occur in the edge list. The list owns its
// lines (delete_line_list frees them); the list record frees nothing.
#pragma once

class Fem2d_Mesh;
class fem2d_Line;
class fem_SourceList;

class fem2d_LineList {
public:
    fem2d_Line* head = nullptr;
    fem2d_Line* tail = nullptr;
    int count = 0;

    fem2d_LineList() = default;
    fem2d_LineList(const fem2d_LineList&) = delete;
    fem2d_LineList& operator=(const fem2d_LineList&) = delete;

    // Builds the line list of mesh (made when the mesh has none): every
    // edge's line pointer is cleared, then each tagged edge joins the line of
    // its tag. A mesh without tagged edges gets one line of id -1 and length
    // 0. Lines of an earlier build are freed first.
    static void build_line_list(Fem2d_Mesh* mesh);
    // Deletes every line from the head; the list is empty afterwards.
    void delete_line_list();
    // Each line of `lines` takes the last source whose panel id is its id.
    void assign_sources(fem_SourceList* sources, fem2d_LineList* lines);
};
