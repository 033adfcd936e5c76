// The strength shown under a new password. Lengths are UTF-16 units, as the screen counts them.

export const MIN_PASSWORD_LENGTH = 8;

export interface PasswordStrength {
  score: 0 | 1 | 2 | 3;
  label: "Too short" | "Weak" | "Fair" | "Strong";
}

export function passwordStrength(password: string): PasswordStrength {
  if (password.length < MIN_PASSWORD_LENGTH) return { score: 0, label: "Too short" };
  let points = 0;
  if (password.length >= 12) points++;
  if (/[a-z]/.test(password) && /[A-Z]/.test(password)) points++;
  if (/[0-9]/.test(password)) points++;
  if (/[^A-Za-z0-9]/.test(password)) points++;
  if (points >= 3) return { score: 3, label: "Strong" };
  if (points === 2) return { score: 2, label: "Fair" };
  return { score: 1, label: "Weak" };
}

// The verification field keeps digits only, at most six.
export function verificationCodeInput(text: string): string {
  return text.replace(/\D/g, "").slice(0, 6);
}
