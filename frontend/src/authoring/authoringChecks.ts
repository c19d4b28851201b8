// The client-side checks of an authoring document against its mesh binding.
// They come with later work; until then a document has no diagnostics.
import type { AuthoringContent, MeshBinding } from "./commandEngine";
import type { ValidationIssue } from "./workflow";

export interface AuthoringDiagnostic extends ValidationIssue {
  code?: string;
  message?: string;
  /** An unassigned mesh domain the issue is about. */
  target?: { kind: "mesh-domain"; physicalTag: number; solverTag: number };
}

export function checkAuthoring(_content: AuthoringContent, _binding: MeshBinding | null): AuthoringDiagnostic[] {
  return [];
}
