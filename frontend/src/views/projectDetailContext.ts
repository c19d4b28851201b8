// The project page's store, provided to every view below the page.
import { createContext, useContext } from "react";
import type { ProjectDetailStore } from "../stores/projectDetailStore";

const ProjectDetailContext = createContext<ProjectDetailStore | null>(null);
export const ProjectDetailProvider = ProjectDetailContext.Provider;

export function useProjectDetailStore(): ProjectDetailStore {
  const store = useContext(ProjectDetailContext);
  if (!store) throw new Error("useProjectDetailStore must be used within ProjectDetailProvider");
  return store;
}
