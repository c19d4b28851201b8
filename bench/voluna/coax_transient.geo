// The transient benchmark's coax: the segment of coax_segment.geo with the
// cylinder between the gap and the shell (r = 3 mm) as physical surface 2,
// where GetDP's tree gauge of the non-conducting core and gap starts.
Include "coax_segment.geo";
lateral() = Surface In BoundingBox{-3.1, -3.1, -0.1, 3.1, 3.1, 4.1};
lateral() -= Surface In BoundingBox{-1.1, -1.1, -0.1, 1.1, 1.1, 4.1};
lateral() -= {caps()};
Physical Surface(2) = {lateral()};
