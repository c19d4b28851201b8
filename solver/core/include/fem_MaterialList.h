// The materials of a problem, linked through fem_Material::next. The list
// owns them but frees them only in delete_mat_list; its destructor frees
// nothing. head is the first member (and next the first member of a
// material), so a walk may start at the list object itself.
#pragma once

class fem_Material;

class fem_MaterialList {
public:
    fem_Material* head;
    fem_Material* tail;
    int count; // as the problem file gives it

    fem_MaterialList();

    // Destroys and frees every material from head; head and tail become
    // null, so a second call does nothing.
    void delete_mat_list();
};
