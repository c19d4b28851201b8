// The loose type of the study documents and server records that the authoring
// code reads and changes before their shapes are checked.
export type Json = any;
