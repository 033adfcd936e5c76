// The strength bar and label under a new password, filled to score / 3 of its width and coloured by the score.
// Shared by the sign-in gate's registration and the settings' password change.

import { passwordStrength } from "../../lib/account/credentialsRules";
import "./strengthMeter.css";

const STRENGTH_COLOURS = ["var(--red)", "#f59e0b", "#3b82f6", "var(--accent)"];

export function StrengthMeter({ password }: { password: string }) {
  const { score, label } = passwordStrength(password);
  const colour = STRENGTH_COLOURS[score];
  return (
    <span className="strength-meter" aria-label="Password strength">
      <span className="strength-meter__bar">
        <span style={{ width: `${(score / 3) * 100}%`, background: colour }} />
      </span>
      <span className="strength-meter__label" style={{ color: colour }}>
        {label}
      </span>
    </span>
  );
}
