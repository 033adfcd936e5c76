// The sign-in gate. Until accounts can sign in from the interface it lets the application through as is.

import type { ReactNode } from "react";

export function AuthGate({ children }: { children: ReactNode }) {
  return <>{children}</>;
}

export default AuthGate;
