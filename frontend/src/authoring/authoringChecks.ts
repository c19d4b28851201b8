// The client-side checks of an authoring document against its mesh binding.
// They come with later work; until then a document has no diagnostics.
import type { AuthoringContent, MeshBinding } from "./commandEngine";
import type { ValidationIssue } from "./workflow";

export interface AuthoringDiagnostic extends ValidationIssue {
  code?: string;
  message?: string;
}

export function checkAuthoring(_content: AuthoringContent, _binding: MeshBinding | null): AuthoringDiagnostic[] {
  return [];
}
